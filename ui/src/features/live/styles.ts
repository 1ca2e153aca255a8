// Each notification type's round icon: the lucide icon, then the classes of its background and of the icon.
import {
  CircleCheck,
  CircleX,
  Clock,
  Mail,
  Megaphone,
  MessageSquare,
  UserCheck,
  UserPlus,
  type LucideIcon,
} from "lucide-react";

export interface NotificationTypeStyle {
  Icon: LucideIcon;
  background: string;
  color: string;
}

export const notificationTypeStyles: Record<string, NotificationTypeStyle> = {
  POST_REQUEST: { Icon: UserPlus, background: "bg-accent/15", color: "text-accent" },
  REQUEST_ACCEPTED: { Icon: CircleCheck, background: "bg-success/15", color: "text-success" },
  REQUEST_DECLINED: { Icon: CircleX, background: "bg-[#ff6b5a]/15", color: "text-[#ff6b5a]" },
  FRIEND_REQUEST: { Icon: UserPlus, background: "bg-brand-blue/15", color: "text-[#7aa2ff]" },
  FRIEND_ACCEPTED: { Icon: UserCheck, background: "bg-success/15", color: "text-success" },
  NEW_MESSAGE: { Icon: MessageSquare, background: "bg-primary/20", color: "text-[#b9b8ff]" },
  SESSION_REMINDER: { Icon: Clock, background: "bg-warning/15", color: "text-warning" },
  SHOP_ORDER: { Icon: Mail, background: "bg-accent/15", color: "text-accent" },
};

const otherTypeStyle: NotificationTypeStyle = { Icon: Megaphone, background: "bg-white/6", color: "text-text-dim" };

export const notificationTypeStyle = (type: string): NotificationTypeStyle =>
  Object.prototype.hasOwnProperty.call(notificationTypeStyles, type) ? notificationTypeStyles[type] : otherTypeStyle;
